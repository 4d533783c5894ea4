#pragma once
// Helpers for tests that read module XML into descriptions.

#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "engine/module_info.h"

// A parsed XML text that lives as long as the test needs its elements.
class XmlText
{
public:
    explicit XmlText(const char* text) : document_(true, tinyxml2::PRESERVE_WHITESPACE)
    {
        parsed_ = document_.Parse(text) == tinyxml2::XML_SUCCESS;
    }
    bool parsed() const { return parsed_; }
    tinyxml2::XMLElement* root() { return document_.RootElement(); }
    // The first Plugin element at top level or under a PluginList.
    tinyxml2::XMLElement* plugin()
    {
        tinyxml2::XMLElement* r = root();
        if (r != nullptr && std::string(r->Name()) == "PluginList")
            return r->FirstChildElement("Plugin");
        return r;
    }

private:
    tinyxml2::XMLDocument document_;
    bool parsed_ = false;
};

// Reads the parameters and pin sections of a Plugin element the way ScanXml
// does, but keeps the pin diagnostics for the test to look at.
template <class Description>
class PinProbe : public Description
{
public:
    template <class... Args>
    explicit PinProbe(Args&&... args) : Description(std::forward<Args>(args)...)
    {
    }

    void read(tinyxml2::XMLElement* plugin, const std::wstring& moduleId, const std::wstring& moduleCategory)
    {
        this->id = moduleId;
        this->category = moduleCategory;
        if (auto* parameters = plugin->FirstChildElement("Parameters"))
            this->RegisterParameters(parameters);
        if (auto* audio = plugin->FirstChildElement("Audio"))
            this->ScanPinXml(audio, &this->dspPins, PIN_SECTION_AUDIO);
        if (auto* gui = plugin->FirstChildElement("GUI"))
            this->ScanPinXml(gui, &this->guiPins, PIN_SECTION_GUI);
    }
};
