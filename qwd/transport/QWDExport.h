// Marks what the QWD shared library exports to the programs that link it.
#pragma once

#define QWD_API __attribute__((visibility("default")))
