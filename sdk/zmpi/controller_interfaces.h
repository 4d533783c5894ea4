#pragma once
// The controller side's interfaces: the receiver of parameter changes that
// editor attachments and controller children implement, and the controller
// part of a module with the host it reaches the plug-in's controller through.

#include "sdk/core/plug_data_type.h"
#include "sdk/zmpi/api.h"
#include "sdk/zmpi/mp_interfaces.h"

#include <cstdint>

namespace zmpi
{
using FieldType = ParameterFieldType;
using Field = ParameterFieldType;

inline constexpr MpGuid MP_IID_CONTROLLER = {0x2FE42141, 0x0F86, 0x4582, {0xAC, 0x4F, 0x04, 0x38, 0x6B, 0xD7, 0x92, 0xDE}};
inline constexpr MpGuid MP_IID_CONTROLLER_HOST = {0x8BB0B474, 0xD162, 0x4A21, {0x91, 0xA4, 0x0A, 0xD2, 0xC8, 0x60, 0x0E, 0xB2}};

// A module's controller part, beside the plug-in's controller.
class IMpController : public IMpUnknown
{
public:
    // Older observer order: data before size.
    virtual int32_t setParameter(int32_t handle, int32_t field, int32_t voice, const void* data, int32_t size) = 0;
    virtual int32_t setHost(IMpUnknown* host) = 0;
    virtual int32_t preSaveState() = 0;
    virtual int32_t open() = 0;
    virtual int32_t setPinDefault(int32_t type, int32_t pinIndex, const char* defaultUtf8) = 0;
    virtual int32_t setPin(int32_t pinIndex, int32_t voice, int32_t size, const void* data) = 0;
    virtual int32_t notifyPin(int32_t pinIndex, int32_t voice) = 0;
    virtual int32_t onDelete() = 0;
};

// What a module's controller part calls on the plug-in's controller.
class IMpControllerHost : public IMpUnknown
{
public:
    virtual int32_t getHandle(int32_t& handle) = 0;
    virtual int32_t setParameter(int32_t handle, int32_t field, int32_t voice, const void* data, int32_t size) = 0;
    virtual int32_t updateParameter(int32_t handle, int32_t field, int32_t voice) = 0;
    virtual int32_t getParameterHandle(int32_t moduleHandle, int32_t moduleParamId) = 0;
    virtual int32_t getParameterModuleAndParamId(int32_t handle, int32_t* moduleHandle, int32_t* moduleParamId) = 0;
    virtual int32_t setLatency(int32_t samples) = 0;
    virtual int32_t createControllerIterator(class IMpControllerIterator** out) = 0;
    virtual int32_t pinTransmit(int32_t pinId, int32_t size, int64_t timestamp, const void* data) = 0;
};

inline constexpr MpGuid MP_IID_CONTROLLER_ITERATOR = {0xFA03B47C, 0x1C42, 0x437E, {0xAA, 0x4D, 0x8F, 0x3A, 0xEE, 0xFC, 0x6B, 0xC3}};

class IMpControllerIteratorItem : public IMpUnknown
{
};

// Walks the other controllers of the patch.
class IMpControllerIterator : public IMpUnknown
{
public:
    virtual int32_t getCount() = 0;
    virtual int32_t first() = 0;
    virtual int32_t next() = 0;
    virtual int32_t getCurrent(IMpControllerIteratorItem** item) = 0;
};
} // namespace zmpi

namespace zmpi::api
{
// Receives every change of a parameter field, per voice.
class IParameterObserver : public IUnknown
{
public:
    static constexpr Guid guid = {0x3D9F2C61, 0xA7E4, 0x4B58, {0x93, 0x0C, 0x6F, 0x12, 0xE8, 0x4A, 0xB5, 0x07}};

    virtual int32_t setParameter(int32_t handle, ParameterFieldType field, int32_t voice, int32_t size,
                                 const void* data) = 0;
};
} // namespace zmpi::api

namespace zmpi
{
inline constexpr MpGuid MP_IID_PARAMETER_OBSERVER = {0x6E1C3A52, 0x94D7, 0x4F2B, {0x8C, 0x61, 0x0B, 0xA4, 0x37, 0xE9, 0x5D, 0x28}};

// The classic receiver of parameter changes: data before size.
class IMpParameterObserver : public IMpUnknown
{
public:
    virtual int32_t setParameter(int32_t handle, int32_t field, int32_t voice, const void* data, int32_t size) = 0;
};
} // namespace zmpi
