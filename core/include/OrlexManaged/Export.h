#pragma once

// Marks the symbols of OrlexManaged that applications (and the library's own tests) link
// against. Everything else is hidden.
#define ORLEX_MANAGED_API __attribute__((visibility("default")))
