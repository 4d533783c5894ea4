#pragma once
// How the host shows the values of the product's float parameters (automation
// lanes, generic parameter views). Each takes the value in its own units and
// a maximum length the texts never need.

#include <string>

using ValueTextFunction = std::string (*)(float value, int maximumLength);

std::string displayPercentage(float value, int maximumLength);
std::string displaydB(float value, int maximumLength);
std::string displayRealNumber(float value, int maximumLength);

// The text function of the float host parameter with that handle.
ValueTextFunction valueTextFunctionFor(int handle);
