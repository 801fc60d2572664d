// The licence of Voskar Onefile and the notices of what the launcher images
// carry (LICENSE and THIRD-PARTY-NOTICES.txt, compiled in), for
// voskar-pack --licenses.
#pragma once

// Both texts, each followed by an empty line.
const char* licence_texts();
