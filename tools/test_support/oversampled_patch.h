#pragma once
// Patch texts with an oversampled container, for the tests and benchmarks
// that build them through the graph builder.

#include <string>

namespace vt_test
{
// The host's stereo through the main container (handle 2): its IO Mod 4
// has the host's inputs on pins 0 and 1 and its outputs on pins 2 and 3.
// `parameters` go into the main container's patch manager.
inline std::string mainContainerPatch(const std::string& parameters, const std::string& modules,
                                      const std::string& lines)
{
    return R"(<Document><DSP><Container Id="1"><Modules>
        <Module Type="Container" Id="2" ExpandInline="0">
          <PatchManager><Parameters>)" +
           parameters + R"(</Parameters></PatchManager>
          <Plugs>
            <Plug Direction="0" Datatype="5"/><Plug Direction="0" Datatype="5"/>
            <Plug Direction="1" Datatype="5"/><Plug Direction="1" Datatype="5"/>
          </Plugs>
          <Modules>
            <Module Type="IO Mod" Id="4"><Plugs>
              <Plug Direction="1" Datatype="5" TiedTo="2" TiedToPinIdx="3"/>
              <Plug Direction="1" Datatype="5" TiedTo="2" TiedToPinIdx="4"/>
              <Plug Direction="0" Datatype="5" TiedTo="2" TiedToPinIdx="5"/>
              <Plug Direction="0" Datatype="5" TiedTo="2" TiedToPinIdx="6"/>
            </Plugs></Module>)" +
           modules + R"(
          </Modules>
          <Lines>)" +
           lines + R"(</Lines>
        </Module>
      </Modules></Container></DSP></Document>)";
}

// The host's stereo through the main container (handle 2). The first
// `oversampledChannels` channels (1 or 2) go through container 3, a
// pass-through; the others go straight on. Container 3's host controls 23
// and 24, kept in the main container's parameters, are `rate` and `filter`;
// an empty text leaves that control out.
inline std::string oversampledPassThroughPatch(const std::string& rate, const std::string& filter,
                                               int oversampledChannels)
{
    std::string parameters;
    if (!rate.empty())
        parameters += R"(<Parameter Handle="20" DataType="21" HostControl="23" Module="3"><patch-list><s>)" + rate +
                      "</s></patch-list></Parameter>";
    if (!filter.empty())
        parameters += R"(<Parameter Handle="21" DataType="21" HostControl="24" Module="3"><patch-list><s>)" +
                      filter + "</s></patch-list></Parameter>";

    const int n = oversampledChannels;
    // Container 3: n inputs (plugs 3...) then n outputs, tied to IO Mod 5.
    std::string plugs, ioPlugs, innerLines, outerLines;
    for (int c = 0; c < n; ++c)
    {
        plugs += R"(<Plug Direction="0" Datatype="5"/>)";
        ioPlugs += R"(<Plug Direction="1" Datatype="5" TiedTo="3" TiedToPinIdx=")" + std::to_string(3 + c) + R"("/>)";
    }
    for (int c = 0; c < n; ++c)
    {
        plugs += R"(<Plug Direction="1" Datatype="5"/>)";
        ioPlugs += R"(<Plug Direction="0" Datatype="5" TiedTo="3" TiedToPinIdx=")" + std::to_string(3 + n + c) +
                   R"("/>)";
        innerLines += R"(<Line From="5" FromPin=")" + std::to_string(c) + R"(" To="5" ToPin=")" +
                      std::to_string(n + c) + R"("/>)";
    }
    for (int c = 0; c < 2; ++c)
    {
        const std::string in = std::to_string(c);
        const std::string out = std::to_string(2 + c);
        if (c < n)
            outerLines += R"(<Line From="4" FromPin=")" + in + R"(" To="3" ToPin=")" + std::to_string(3 + c) +
                          R"("/><Line From="3" FromPin=")" + std::to_string(3 + n + c) + R"(" To="4" ToPin=")" +
                          out + R"("/>)";
        else
            outerLines += R"(<Line From="4" FromPin=")" + in + R"(" To="4" ToPin=")" + out + R"("/>)";
    }

    return mainContainerPatch(parameters,
                              R"(<Module Type="Container" Id="3" ExpandInline="0"><Plugs>)" + plugs +
                                  R"(</Plugs><Modules><Module Type="IO Mod" Id="5"><Plugs>)" + ioPlugs +
                                  R"(</Plugs></Module></Modules><Lines>)" + innerLines + R"(</Lines></Module>)",
                              outerLines);
}
} // namespace vt_test
