// voskar-pack: packs a Windows application into one self-extracting executable.
#include "packer/command/pack_tool.h"

int main(int argc, char** argv)
{
    return run_pack_tool(argc, argv);
}
