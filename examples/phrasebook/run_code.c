/* The one addition that packs phrasebook: its main, compiled as
 * phrasebook_main (-Dmain=phrasebook_main), called with UTF-8 arguments and
 * argv[0] as the user typed it. */
#include <voskar/app.h>

VOSKAR_MAIN_WITH(phrasebook_main, VOSKAR_ARGV0_AS_TYPED)
