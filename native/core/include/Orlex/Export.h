#pragma once

// Marks the symbols of the Orlex device library that applications link against. Everything
// else is hidden.
#define ORLEX_API __attribute__((visibility("default")))
