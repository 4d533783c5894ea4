#pragma once
// The GUI side of a module: the interfaces a GUI object offers to the
// patch's GUI host, the host interfaces it calls, and their ids.

#include "sdk/zmpi/mp_interfaces.h"

#include <cstdint>

namespace zmpi
{
inline constexpr MpGuid MP_IID_UI_HOST = {0x174F9DDC, 0x1850, 0x40DB, {0xBA, 0xF0, 0xE0, 0xB4, 0x1D, 0x07, 0x96, 0x45}};
inline constexpr MpGuid MP_IID_UI_HOST2 = {0xDE009D92, 0xE281, 0x4F92, {0x99, 0x96, 0x20, 0x0F, 0x49, 0x69, 0x00, 0x28}};
// The GUI object's own faces: classic, version 2 and version 2 with pin
// notification.
inline constexpr MpGuid MP_IID_GUI_PLUGIN = {0xCACB3203, 0x4A57, 0x4209, {0x9E, 0x00, 0x0C, 0x4B, 0x95, 0x04, 0x57, 0xF6}};
inline constexpr MpGuid MP_IID_GUI_PLUGIN2 = {0x9CD06775, 0xF5C2, 0x4321, {0x81, 0x2D, 0x09, 0x58, 0x15, 0x32, 0x94, 0xB8}};
inline constexpr MpGuid MP_IID_GUI_PLUGIN2B = {0x21B0EC11, 0x6B66, 0x4B72, {0x92, 0x8E, 0x77, 0xE9, 0x3A, 0x31, 0xA6, 0x28}};

// Classic GUI object. A pin value arrives as setPin (store) followed by
// notifyPin (react).
class IMpUserInterface : public IMpUnknown
{
public:
    virtual int32_t initialize() = 0;
    virtual int32_t setPin(int32_t pinId, int32_t voice, int32_t size, void* data) = 0;
    virtual int32_t notifyPin(int32_t pinId, int32_t voice) = 0;
    virtual int32_t receiveMessageFromAudio(int32_t id, int32_t size, void* data) = 0;
    virtual int32_t onCreateContextMenu() = 0;
    virtual int32_t onContextMenu(int32_t selection) = 0;
};

class IMpUserInterface2 : public IMpUnknown
{
public:
    virtual int32_t setHost(IMpUnknown* host) = 0;
    virtual int32_t initialize() = 0;
    virtual int32_t setPin(int32_t pinId, int32_t voice, int32_t size, const void* data) = 0;
    virtual int32_t receiveMessageFromAudio(int32_t id, int32_t size, const void* data) = 0;
    virtual int32_t populateContextMenu(float x, float y, IMpUnknown* menu) = 0;
    virtual int32_t onContextMenu(int32_t selection) = 0;
    virtual int32_t getToolTip(float x, float y, IMpUnknown* text) = 0;
};

class IMpUserInterface2B : public IMpUserInterface2
{
public:
    virtual int32_t notifyPin(int32_t pinId, int32_t voice) = 0;
};

// ---------------------------------------------------------------- host side

class IMpUserInterfaceHost : public IMpUnknown
{
public:
    virtual int32_t pinTransmit(int32_t pinId, int32_t size, const void* data, int32_t voice) = 0;
};

class IMpUserInterfaceHost2 : public IMpUnknown
{
public:
    virtual int32_t pinTransmit(int32_t pinId, int32_t size, const void* data, int32_t voice) = 0;
    // The URI under which a resource of the module is reachable, written
    // into `uri`; registering makes it known to the host first.
    virtual int32_t registerResourceUri(const char* name, const char* type, IString* uri) = 0;
    virtual int32_t findResourceUri(const char* name, const char* type, IString* uri) = 0;
    // Stores an owned reference to the opened object into *out, or null.
    virtual int32_t openUri(const char* uri, IMpUnknown** out) = 0;
};
} // namespace zmpi
