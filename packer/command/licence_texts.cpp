#include "packer/command/licence_texts.h"

#include "licence_text.h"

const char* licence_texts()
{
    return voskar_licence_texts;
}
