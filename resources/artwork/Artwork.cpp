// The library of the compiled pictures: Qt links the resource objects into
// every program that links this library, and registers them at start-up.
