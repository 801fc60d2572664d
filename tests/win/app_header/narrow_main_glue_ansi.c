/* As narrow_main_glue_argv0.c, with the arguments in the ANSI code page. */
#include <voskar/app.h>
VOSKAR_MAIN_WITH(probe_main, VOSKAR_ARGV_ANSI | VOSKAR_ARGV0_AS_TYPED)
