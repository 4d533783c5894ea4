#pragma once
// "VoltsToFloat" and "VoltsToFloat2": a volts signal read out as a float
// value a few times a second, either the signal itself or a level from one
// of several detectors (VU, PPM, peak, headroom, DC, RMS, clip) in decibels
// or volts. The engine inserts a "VoltsToFloat2" where a volts output meets a
// float input; with the default "Response" it passes the signal's value on.

#include "modules/framework/ug_base.h"

class ug_volts_to_float : public ug_base
{
public:
    enum Pin
    {
        VoltsIn,
        Response,
        UpdateRate,
        FloatOut,
    };
    enum ResponseChoice : int16_t
    {
        DbVu = 0,
        DbPpm = 1,
        DbPeak = 2,
        DbHeadroom = 3,
        VoltsDcFast = 4,
        VoltsDcAverage = 5,
        VoltsRms = 6,
        ClipDetect = 7,
    };

    ug_volts_to_float();
    static ZvModule* CreateObject() { return new ug_volts_to_float; }
    ug_base* Create() override { return new ug_volts_to_float; }
    void assignPlugVariable(int pinId, UPlug* plug) override;
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    // Detectors: they only follow the input; the monitor call reports.
    void process_rms(int start, int count);
    void process_peak(int start, int count);
    void process_dc(int start, int count);
    void process_clip(int start, int count);

    void monitor();

    // The reading as it is sent for the present "Response".
    float convertReading(float reading) const;

    float level() const { return level_; }
    int interval() const { return interval_; }

protected:
    void mode_change();
    void scheduleMonitor(int64_t time);

    float last_value_ = -1000.0f;
    int16_t response_ = DbPeak;
    float* in_ = nullptr;
    float float_out_ = 0.0f;
    bool idle_ = false;
    bool monitor_pending_ = false;
    process_func_ptr detector_ = &ug_base::process_nothing;
    int32_t interval_ = 1;
    float coef_[2] = {0.0f, 0.0f}; // [0] while the reading rises, [1] while it falls
    float level_ = 0.0f;
    int16_t update_rate_ = 10;
    float mean_square_ = 0.0f;
    float rms_coef_ = 0.0f;
};

class ug_volts_to_float2 : public ug_volts_to_float
{
public:
    ug_volts_to_float2();
    static ZvModule* CreateObject() { return new ug_volts_to_float2; }
    ug_base* Create() override { return new ug_volts_to_float2; }
};
