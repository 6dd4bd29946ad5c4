// The speech area's stand-in runtime, built into the window tests too.
#include "../../../speech/standin_runtime.cpp"
