/* As narrow_main_glue.c, with argv[0] as the user typed it. */
#include <voskar/app.h>
VOSKAR_MAIN_WITH(probe_main, VOSKAR_ARGV0_AS_TYPED)
