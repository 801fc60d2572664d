// The narrow-main probe compiled as C++: its renamed main has C++ linkage,
// which a glue file in C++ must find.
#include "narrow_main_probe.c"
