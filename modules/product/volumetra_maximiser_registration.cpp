/*
 * Makes the maximiser and its true-peak stage known to the engine under the ids "VT Maximiser" and
 * "VT True Peak Stage". Two things are registered at load: a creation function for each id, and
 * the XML that declares the parameters and pins of both modules. One initialiser does this, first
 * with the table from maximiserModules(), then with the XML. The pins in the XML must follow the
 * order of the initializePin() calls in the module constructors, because that order numbers them.
 * The empty function at the end gives other code a name to refer to at link time.
 */
#include "engine/module_factory.h"
#include "modules/link_anchors.h"
#include "modules/product/module_entry.h"
#include "modules/product/volumetra_maximiser.h"
#include "modules/product/volumetra_true_peak_stage.h"

namespace
{
// Pins in the order the module initialises them; every control and meter is
// a parameter pin, so the patch binds them to the plug-in's parameters.
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="VT Maximiser" name="Volumetra Maximiser" category="Volumetra">
    <Parameters>
      <Parameter id="0" datatype="float" name="Loudness" />
      <Parameter id="1" datatype="float" name="Ceiling" />
      <Parameter id="2" datatype="float" name="Clip Limit" />
      <Parameter id="3" datatype="float" name="Hardness" />
      <Parameter id="4" datatype="float" name="Release" />
      <Parameter id="5" datatype="float" name="Contour" />
      <Parameter id="6" datatype="int" name="TPL" />
      <Parameter id="7" datatype="int" name="AI" />
      <Parameter id="8" datatype="bool" name="ADC" />
      <Parameter id="9" datatype="int" name="Unity" />
      <Parameter id="10" datatype="bool" name="Bypass" />
      <Parameter id="11" datatype="bool" name="Hold" persistant="false" />
      <Parameter id="12" datatype="bool" name="Reset Clip In L" persistant="false" />
      <Parameter id="13" datatype="bool" name="Reset Clip In R" persistant="false" />
      <Parameter id="14" datatype="bool" name="Reset Clip Out L" persistant="false" />
      <Parameter id="15" datatype="bool" name="Reset Clip Out R" persistant="false" />
      <Parameter id="16" datatype="float" name="In Meter Peak L" persistant="false" />
      <Parameter id="17" datatype="float" name="In Meter Peak R" persistant="false" />
      <Parameter id="18" datatype="float" name="Out Meter Peak L" persistant="false" />
      <Parameter id="19" datatype="float" name="Out Meter Peak R" persistant="false" />
      <Parameter id="20" datatype="bool" name="Clip_detect_LI" persistant="false" />
      <Parameter id="21" datatype="bool" name="Clip_detect_RI" persistant="false" />
      <Parameter id="22" datatype="bool" name="Clip_detect_LO" persistant="false" />
      <Parameter id="23" datatype="bool" name="Clip_detect_RO" persistant="false" />
      <Parameter id="24" datatype="float" name="GR Meter" persistant="false" />
      <Parameter id="25" datatype="float" name="GR Readout" persistant="false" />
    </Parameters>
    <Audio>
      <Pin name="Left In" datatype="float" rate="audio" />
      <Pin name="Right In" datatype="float" rate="audio" />
      <Pin name="Loudness" datatype="float" private="true" parameterId="0" />
      <Pin name="Ceiling" datatype="float" private="true" parameterId="1" />
      <Pin name="Clip Limit" datatype="float" private="true" parameterId="2" />
      <Pin name="Hardness" datatype="float" private="true" parameterId="3" />
      <Pin name="Release" datatype="float" private="true" parameterId="4" />
      <Pin name="Contour" datatype="float" private="true" parameterId="5" />
      <Pin name="TPL" datatype="int" private="true" parameterId="6" />
      <Pin name="AI" datatype="int" private="true" parameterId="7" />
      <Pin name="ADC" datatype="bool" private="true" parameterId="8" />
      <Pin name="Unity" datatype="int" private="true" parameterId="9" />
      <Pin name="Bypass" datatype="bool" private="true" parameterId="10" />
      <Pin name="Hold" datatype="bool" private="true" parameterId="11" />
      <Pin name="Reset Clip In L" datatype="bool" private="true" parameterId="12" />
      <Pin name="Reset Clip In R" datatype="bool" private="true" parameterId="13" />
      <Pin name="Reset Clip Out L" datatype="bool" private="true" parameterId="14" />
      <Pin name="Reset Clip Out R" datatype="bool" private="true" parameterId="15" />
      <Pin name="Left Out" datatype="float" rate="audio" direction="out" />
      <Pin name="Right Out" datatype="float" rate="audio" direction="out" />
      <Pin name="Limiter Gain" datatype="float" rate="audio" direction="out" />
      <Pin name="Clipper Gain" datatype="float" rate="audio" direction="out" />
      <Pin name="In Peak L" datatype="float" direction="out" private="true" parameterId="16" />
      <Pin name="In Peak R" datatype="float" direction="out" private="true" parameterId="17" />
      <Pin name="Out Peak L" datatype="float" direction="out" private="true" parameterId="18" />
      <Pin name="Out Peak R" datatype="float" direction="out" private="true" parameterId="19" />
      <Pin name="Clip In L" datatype="bool" direction="out" private="true" parameterId="20" />
      <Pin name="Clip In R" datatype="bool" direction="out" private="true" parameterId="21" />
      <Pin name="Clip Out L" datatype="bool" direction="out" private="true" parameterId="22" />
      <Pin name="Clip Out R" datatype="bool" direction="out" private="true" parameterId="23" />
      <Pin name="GR Meter" datatype="float" direction="out" private="true" parameterId="24" />
      <Pin name="GR Readout" datatype="float" direction="out" private="true" parameterId="25" />
      <Pin name="Ceiling Gain" datatype="float" direction="out" />
      <Pin name="True Peak Threshold" datatype="float" direction="out" />
      <Pin name="Release In Use" datatype="float" direction="out" />
      <Pin name="Automatic Release" datatype="bool" direction="out" />
      <Pin name="Holding" datatype="bool" direction="out" />
      <Pin name="External True Peak" datatype="bool" />
      <Pin name="TPL Out" datatype="bool" direction="out" />
      <Pin name="True Peak L" datatype="float" rate="audio" direction="out" />
      <Pin name="True Peak R" datatype="float" rate="audio" direction="out" />
    </Audio>
  </Plugin>
  <Plugin id="VT True Peak Stage" name="Volumetra True Peak Stage" category="Volumetra">
    <Parameters>
      <Parameter id="0" datatype="bool" name="ADC" />
      <Parameter id="1" datatype="bool" name="Bypass" />
      <Parameter id="2" datatype="bool" name="Reset Clip Out L" persistant="false" />
      <Parameter id="3" datatype="bool" name="Reset Clip Out R" persistant="false" />
      <Parameter id="4" datatype="float" name="Out Meter Peak L" persistant="false" />
      <Parameter id="5" datatype="float" name="Out Meter Peak R" persistant="false" />
      <Parameter id="6" datatype="bool" name="Clip_detect_LO" persistant="false" />
      <Parameter id="7" datatype="bool" name="Clip_detect_RO" persistant="false" />
    </Parameters>
    <Audio>
      <Pin name="Main L" datatype="float" rate="audio" />
      <Pin name="Main R" datatype="float" rate="audio" />
      <Pin name="Limited L" datatype="float" rate="audio" />
      <Pin name="Limited R" datatype="float" rate="audio" />
      <Pin name="Safety Gain L" datatype="float" rate="audio" />
      <Pin name="Safety Gain R" datatype="float" rate="audio" />
      <Pin name="Dry L" datatype="float" rate="audio" />
      <Pin name="Dry R" datatype="float" rate="audio" />
      <Pin name="Ceiling Gain" datatype="float" default="1" />
      <Pin name="Holding" datatype="bool" />
      <Pin name="TPL" datatype="int" />
      <Pin name="ADC" datatype="bool" private="true" parameterId="0" />
      <Pin name="Bypass" datatype="bool" private="true" parameterId="1" />
      <Pin name="Reset Clip Out L" datatype="bool" private="true" parameterId="2" />
      <Pin name="Reset Clip Out R" datatype="bool" private="true" parameterId="3" />
      <Pin name="Left Out" datatype="float" rate="audio" direction="out" />
      <Pin name="Right Out" datatype="float" rate="audio" direction="out" />
      <Pin name="Out Peak L" datatype="float" direction="out" private="true" parameterId="4" />
      <Pin name="Out Peak R" datatype="float" direction="out" private="true" parameterId="5" />
      <Pin name="Clip Out L" datatype="bool" direction="out" private="true" parameterId="6" />
      <Pin name="Clip Out R" datatype="bool" direction="out" private="true" parameterId="7" />
      <Pin name="Guard" datatype="bool" default="1" />
    </Audio>
  </Plugin>
</PluginList>
)";
} // namespace

namespace product
{
// Hands out the table as a view, so that the initialiser below and outside callers read the same
// entries. It can be called during the start-up of another source file, whose order against this
// one the language leaves open: the table is a constant and needs no code to run first. The
// initialiser joins its two calls with &&, so the XML is passed on only after registerModules()
// has returned true, and `registered` ends up true only if RegisterPluginXml() then returns 0.
// Swapping the two calls would change which one is skipped after a failure.
std::span<const ModuleEntry> maximiserModules()
{
    // The ids are wide strings here and plain text in the XML, and must agree letter for letter,
    // spaces included. A new module needs both an entry here and a Plugin element there. Pins are
    // counted from 0 within a module: the maximiser's run from Left In at 0 to True Peak R at 40,
    // the stage's from Main L at 0 to Guard at 21. Parameter ids are a separate count that also
    // restarts in each module: Loudness is pin 2 but parameter 0, and ADC is parameter 8 in the
    // maximiser but 0 in the stage.
    static constexpr ModuleEntry entries[] = {{L"VT Maximiser", &createModule<VolumetraMaximiser>},
                                              {L"VT True Peak Stage", &createModule<VolumetraTruePeakStage>}};
    // The span is only a pointer and a length, so the array has to outlive the call, which is why
    // it is static; a plain local array would leave the caller with a dangling view. The length
    // comes from the array's type, 2 here, so a further entry needs no count changed.
    return entries;
}
} // namespace product

namespace
{
// At load, before any patch is built.
[[maybe_unused]] const bool registered =
    product::registerModules(product::maximiserModules()) && RegisterPluginXml(kModuleXml) == 0;
} // namespace

// Calling it does nothing; what matters is that the symbol exists. A linker normally takes an
// object out of a static library only when something refers to a symbol in it, and `registered`
// has internal linkage, so no other file can refer to that. A reference to this function brings
// the object in, and the registration at load with it. Without one, the program could link without
// complaint and still lack both modules, so keep the name in step with whatever refers to it.
void zv_static_library_init_VolumetraMaximiser() {}
