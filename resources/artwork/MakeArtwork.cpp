// Draws the window's pictures and the application icon into a directory:
//   bitmaps/<id>.png  the skin (161), the six button pictures, the logo (150)
//                     and the two header arrows (148, 149)
//   icons/128.png     the application icon
//   hicolor/<n>x<n>/apps/tarnwick.png   the desktop icon in its usual sizes
// The icon's shapes are those of tarnwick.svg beside this file, on the same
// 64-unit grid.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cstdio>
#include <functional>

namespace {

// These colours are shared by the icon gradient, the skin band, the red texts and the blue button
// symbols.
const QColor kNavy(13, 27, 79);
const QColor kViolet(200, 186, 240);
const QColor kRed(214, 32, 38);
const QColor kBlue(24, 64, 200);

// The size is set in pixels rather than points, so text scales with the image and not with the
// screen's DPI. The style hint lets Qt substitute a sans-serif face if that family is missing.
QFont BoldFont(int nPixels)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(nPixels);
    font.setBold(true);
    return font;
}

// The icon on its 64-unit grid: a rounded square shading from navy to
// violet, a radar ring with its sweep, and a red contact.
void DrawIcon(QPainter& painter, const QRectF& rc)
{
    // save and restore keep the transform and render hints local, so DrawLogo can keep drawing
    // text with the same painter afterwards.
    painter.save();
    painter.translate(rc.topLeft());
    // This maps the 64-unit grid onto rc. A 32-pixel rect gives 0.5 pixel per unit, so the outer
    // ring's radius of 19 becomes 9.5 pixels.
    painter.scale(rc.width() / 64.0, rc.height() / 64.0);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 2, 0, 62);
    gradient.setColorAt(0, kNavy);
    gradient.setColorAt(1, QColor(140, 120, 216));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QPointF(32, 34), 19, 19);
    painter.setPen(QPen(QColor(255, 255, 255, 170), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QPointF(32, 34), 9, 9);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    // The sweep runs from the ring's centre (32,34) to (45,21), ending at the red contact centred
    // at (44,22).
    painter.drawLine(QPointF(32, 34), QPointF(45, 21));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kRed);
    painter.drawEllipse(QPointF(44, 22), 6, 6);
    painter.restore();
}

// The logo over the short name in red.
void DrawLogo(QPainter& painter, const QRect& rc)
{
    // The icon takes 34/52 of the height and the text 13/52. The 52-high logo gets a 34-pixel icon
    // and 13-pixel text; the skin's 62-high rect gets 40 and 15 after integer division.
    const int nIcon = rc.height() * 34 / 52;
    DrawIcon(painter, QRectF(rc.center().x() - nIcon / 2.0, rc.top(), nIcon, nIcon));
    painter.setFont(BoldFont(rc.height() * 13 / 52));
    painter.setPen(kRed);
    painter.drawText(QRect(rc.left(), rc.top() + nIcon, rc.width(), rc.height() - nIcon), Qt::AlignCenter,
                     QStringLiteral("Veltrane"));
}

QImage Skin()
{
    constexpr int kWidth = 634;
    constexpr int kHeight = 514;
    constexpr int kBand = 87;
    constexpr int kBandTop = 96;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QLinearGradient gradient(0, kBandTop, 0, kHeight);
    gradient.setColorAt(0, kNavy);
    gradient.setColorAt(1, kViolet);
    painter.fillRect(QRect(0, kBandTop, kBand, kHeight - kBandTop), gradient);
    // The logo sits at y 18 to 80, wholly above the band, which starts at y 96.
    DrawLogo(painter, QRect(6, 18, 76, 62));
    // The brand name running up the band.
    painter.setRenderHint(QPainter::TextAntialiasing);
    // This moves the origin to (63, 490) near the band's bottom. Rotating by -90 then makes the
    // text's baseline run upward.
    painter.translate(kBand / 2 + 20, kHeight - 24);
    painter.rotate(-90);
    painter.setFont(BoldFont(50));
    painter.setPen(kRed);
    painter.drawText(QPoint(0, 0), QStringLiteral("QUORVEX"));
    return image;
}

// A 32 × 32 button picture: a blue symbol over its word on pale grey with
// faint stripes.
QImage ButtonPicture(const QString& strWord, const std::function<void(QPainter&)>& drawSymbol)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 240));
    QPainter painter(&image);
    // The stripes are one-pixel rows at y 1, 4, …, 31, eleven in all, in a shade slightly darker
    // than the fill.
    for (int y = 1; y < 32; y += 3)
        painter.fillRect(0, y, 32, 1, QColor(226, 226, 232));
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen and brush are set before drawSymbol, so a symbol draws filled and outlined in blue
    // unless its lambda resets them, as Apply, Info and Exit do.
    painter.setPen(QPen(kBlue, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(kBlue);
    drawSymbol(painter);
    // Words longer than five characters, here only "Settings", get 7-pixel condensed type so they
    // fit 32 pixels. "Start" has five, so it keeps 8 pixels.
    QFont font = BoldFont(strWord.size() > 5 ? 7 : 8);
    font.setStretch(strWord.size() > 5 ? QFont::Condensed : QFont::Unstretched);
    painter.setFont(font);
    painter.setPen(kBlue);
    // The word fills the strip from y 22 to 32, below the symbols, which are drawn above about y
    // 21.
    painter.drawText(QRect(0, 22, 32, 10), Qt::AlignCenter, strWord);
    // Conversion to an 8-bit palette uses threshold colour matching without dithering, so flat
    // areas get no dither noise.
    return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

// The gear is centred at (16,11). Eight teeth 45° apart make a full turn, and the hub hole is
// painted in the button's background colour to look punched through.
void Gear(QPainter& painter)
{
    painter.save();
    painter.translate(16, 11);
    for (int i = 0; i < 8; ++i) {
        painter.drawRect(QRectF(-1.5, -9, 3, 4));
        painter.rotate(45);
    }
    painter.drawEllipse(QPointF(0, 0), 6, 6);
    painter.setBrush(QColor(236, 236, 240));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(0, 0), 2.5, 2.5);
    painter.restore();
}

// For bUp the one-pixel tip is on the top row; otherwise it is on the bottom row. Row y=2 fills x
// 2 to 6 either way.
QImage Arrow(bool bUp)
{
    QImage image(9, 5, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 5; ++y) {
        const int nRow = bUp ? y : 4 - y;  // width 1, 3, 5, 7, 9 from the tip
        for (int x = 4 - nRow; x <= 4 + nRow; ++x)
            image.setPixel(x, y, qRgb(0, 0, 0));
    }
    return image;
}

bool Save(const QImage& image, const QString& strPath)
{
    // The parent directory is created first. section('/', 0, -2) drops the file name, so
    // DIR/bitmaps/161.png yields DIR/bitmaps.
    QDir().mkpath(strPath.section('/', 0, -2));
    if (!image.save(strPath, "PNG")) {
        std::fprintf(stderr, "tarnwick_make_artwork: cannot write %s\n", qPrintable(strPath));
        return false;
    }
    return true;
}

QImage IconImage(int nSize)
{
    // A transparent premultiplied ARGB image keeps the corners outside the rounded square
    // see-through, unlike the opaque RGB32 pictures.
    QImage image(nSize, nSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    DrawIcon(painter, QRectF(0, 0, nSize, nSize));
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt's fonts and text drawing need a QGuiApplication to exist before any QFont or QPainter
    // text call.
    QGuiApplication app(argc, argv);
    // The program takes exactly one argument. Exit code 2 signals misuse, and 1 signals a failed
    // write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarnwick_make_artwork DIR\n");
        return 2;
    }
    const QString strDir = QString::fromLocal8Bit(argv[1]);
    // bitmap maps an id to DIR/bitmaps/<id>.png.
    const auto bitmap = [&](int nId) { return strDir + QStringLiteral("/bitmaps/%1.png").arg(nId); };

    QImage logo(64, 52, QImage::Format_RGB32);
    logo.fill(Qt::white);
    {
        QPainter painter(&logo);
        DrawLogo(painter, logo.rect());
    }

    using Symbol = std::function<void(QPainter&)>;
    // Each entry holds the file id, the word printed under the symbol, and the callback that draws
    // the symbol.
    const struct {
        int m_nId;
        const char* m_szWord;
        Symbol m_draw;
    } aButtons[] = {
        {152, "Start", [](QPainter& p) { p.drawPolygon(QPolygonF({{11, 4}, {23, 11}, {11, 18}})); }},
        {153, "Stop", [](QPainter& p) { p.drawRect(QRectF(10, 5, 12, 12)); }},
        {154, "Settings", Gear},
        {167, "Apply",
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.setPen(QPen(kBlue, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.drawPolyline(QPolygonF({{9, 11}, {14, 17}, {24, 5}}));
         }},
        {158, "Info",
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(16, 11), 8.5, 8.5);
             p.setBrush(kBlue);
             p.setPen(Qt::NoPen);
             p.drawEllipse(QPointF(16, 6.5), 1.6, 1.6);
             p.drawRect(QRectF(14.8, 9, 2.4, 7.5));
         }},
        {159, "Exit",
         [](QPainter& p) {
             p.setBrush(Qt::NoBrush);
             p.drawRect(QRectF(8, 3, 16, 16));
             p.drawLine(QPointF(8, 3), QPointF(24, 19));
             p.drawLine(QPointF(24, 3), QPointF(8, 19));
         }},
    };

    // The && chain stops at the first failed Save. Because every later step is also guarded by bOk
    // &&, nothing more is written after a failure.
    bool bOk = Save(Skin(), bitmap(161)) && Save(logo.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither), bitmap(150)) &&
               Save(Arrow(true), bitmap(148)) && Save(Arrow(false), bitmap(149));
    for (const auto& button : aButtons)
        bOk = bOk && Save(ButtonPicture(QString::fromUtf8(button.m_szWord), button.m_draw), bitmap(button.m_nId));
    bOk = bOk && Save(IconImage(32), strDir + QStringLiteral("/icons/128.png"));
    for (const int nSize : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // arg replaces both %1 markers, so 48 gives hicolor/48x48/apps/tarnwick.png.
        bOk = bOk && Save(IconImage(nSize), strDir + QStringLiteral("/hicolor/%1x%1/apps/tarnwick.png").arg(nSize));
    }
    // The exit code is 0 only when every picture was written.
    return bOk ? 0 : 1;
}
