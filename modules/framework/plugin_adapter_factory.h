#pragma once
// The framework's adapters of plug-in modules, as the registry builds them.
// Installed into the registry when the program loads (the framework is
// linked whole wherever modules are built); calling the link anchor
// zv_static_library_init_plugin_adapters (modules/link_anchors.h) keeps it in
// a program that links the framework normally.

#include "engine/plugin_adapters.h"

// The factory installed at load.
IPluginAdapterFactory& frameworkPluginAdapters();
