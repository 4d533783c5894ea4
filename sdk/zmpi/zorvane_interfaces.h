#pragma once
// The engine's further host faces for modules on the newer interface: file
// and resource access, the module's pin list and its elapsed time. Each is
// reached through queryInterface on the processor's host.

#include "sdk/zmpi/api.h"

#include <cstdint>

namespace zmpi::api
{
// A text the callee fills in (UTF-8).
class IString : public IUnknown
{
public:
    virtual int32_t setData(const char* utf8, int32_t size) = 0;
};
} // namespace zmpi::api

namespace zorvane
{
using zmpi::api::Guid;

class IEmbeddedFileSupport : public zmpi::api::IUnknown
{
public:
    static constexpr Guid guid = {0xB486F4DE, 0x9010, 0x4AA0, {0x9D, 0x0C, 0xDC, 0xD9, 0xF8, 0x87, 0x92, 0x57}};

    // The full location of a short file name, as UTF-8.
    virtual int32_t findResourceUri(const char* name, zmpi::api::IString* result) = 0;
    virtual int32_t registerResourceUri(const char* uri) = 0;
    // The file at a location, opened for reading (a protected file object).
    virtual int32_t openUri(const char* uri, zmpi::api::IUnknown** file) = 0;
    virtual int32_t clearResourceUris() = 0;
};

// Told about each pin of the module in pin order.
class IPinsCallback : public zmpi::api::IUnknown
{
public:
    static constexpr Guid guid = {0xD3A5F4C1, 0x6C2E, 0x4D2E, {0x8F, 0x1C, 0x3C, 0x8D, 0x1B, 0x6F, 0x4E, 0x2A}};

    virtual void onPin(bool isOutput, int8_t datatype) = 0;
};

class IPinCount : public zmpi::api::IUnknown
{
public:
    static constexpr Guid guid = {0xB766D3F6, 0x4CC2, 0x49BC, {0x9C, 0x89, 0x87, 0x06, 0x5C, 0xD1, 0x94, 0x70}};

    virtual int32_t getAutoduplicatePinCount_deprecated() = 0;
    // Calls the callback's IPinsCallback face once per pin.
    virtual int32_t listPins(zmpi::api::IUnknown* callback) = 0;
};

class IElapsedTime : public zmpi::api::IUnknown
{
public:
    static constexpr Guid guid = {0x09B9DABB, 0x2AF3, 0x473E, {0xB0, 0x44, 0xA9, 0x8D, 0xE3, 0xB1, 0x6B, 0x58}};

    // The sample time up to which the module has been processed.
    virtual int64_t getElapsedTime() = 0;
};
} // namespace zorvane
