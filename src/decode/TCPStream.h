// A stream-key table over CBinaryTree (key kind 2). Detection keeps no TCP
// stream state, so nothing is ever inserted; it is a base of the analyser.
#pragma once

#include "decode/BinaryTree.h"

namespace tarnwick {

class CTCPStream : public CBinaryTree
{
public:
    CTCPStream();
    ~CTCPStream() override;
};

}  // namespace tarnwick
