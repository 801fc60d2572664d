/* Added to the linker's own script for the launcher images: the build
   values and then the payload container come after every other section, so
   that voskar-pack can grow the payload (and add the resources after it)
   without moving anything the code refers to. */
SECTIONS
{
  .voskval BLOCK(__section_alignment__) : { KEEP (*(.voskval)) }
  .voskpay BLOCK(__section_alignment__) : { KEEP (*(.voskpay)) }
}
INSERT AFTER .reloc;
