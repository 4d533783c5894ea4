#pragma once
// The engine's exception record: a code, two untyped pointers and a message.
// Code 2: a voice-cloning note source inside a container that is itself in a
// voice-cloning container. Code 3: a patch ties two plugs of different
// datatypes through a container's wall.

#include <cstdint>
#include <exception>
#include <string>

struct ZvException : std::exception
{
    ZvException(int32_t code, std::wstring message = {}) : code(code), message(std::move(message)) {}
    const char* what() const noexcept override { return "engine build error"; }

    int32_t code;
    void* pointer1 = nullptr;
    void* pointer2 = nullptr;
    std::wstring message;
};

constexpr int32_t kZvNestedVoiceCloning = 2;
constexpr int32_t kZvTieAcrossDatatypes = 3;
