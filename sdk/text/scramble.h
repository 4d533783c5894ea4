#pragma once
// The byte the embedded patch description is scrambled with. The resource
// build step and the engine's descrambling must agree on it, so it lives here
// and nowhere else.

inline constexpr unsigned char kPatchScrambleKey = 0xA7;
