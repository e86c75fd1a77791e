#pragma once

// Marks what libpindrel.so exposes; everything else is hidden.
#define PINDREL_EXPORT __attribute__((visibility("default")))
