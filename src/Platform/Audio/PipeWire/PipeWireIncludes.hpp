#pragma once
// The PipeWire and SPA headers, read as system headers: their C idioms
// (compound literals, designated initialisers) are not ours to warn about.
#pragma GCC system_header

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/audio/type-info.h>
#include <spa/param/props.h>
#include <spa/pod/builder.h>
#include <spa/pod/iter.h>
#include <spa/utils/json.h>
