/* A console program built the ordinary way, with the resources a shipped
   program has: an icon group, a version resource and a manifest that asks
   to run elevated and to be long-path aware. Packed as MAIN, it shows which
   of them the packed executable takes over. */
#include <stdio.h>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) printf("%s\n", argv[i]);
    return 0;
}
