#pragma once
// The product's access to its embedded resources, used by the bundle service
// (and through it by the engine).

// The bytes of the embedded resource with that table name and their number in
// `size`; null with `size` 0 when there is none.
const char* zv2juce_getNamedResource(const char* name, int& size);
