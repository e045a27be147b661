// What the source form treats specially per command, shared by the compiler and the decompiler
// so that a default written by one is the default the other assumes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "script/command_schema.h"
#include "script/page.h"

namespace kova::authoring {

// `cond` of these may be left out and means TRUE (an empty condition would count as false).
bool ConditionDefaultsTrue(int code);
// `cond` of If and Elseif must be given.
bool ConditionRequired(int code);
// Keys whose value may be "auto": the command after a loop, or its head.
bool IsLoopTarget(int code, std::string_view key);
// Keys that take ":label", an index in the target page.
bool IsLabelTarget(int code, std::string_view key);
// `page` keys that default to the page itself.
bool PageDefaultsToSelf(int code, std::string_view key);

// Per command: the index of the WhileLoop that closes it when it is a While (the first later
// command not deeper than the While, when that is a WhileLoop at its depth), else -1.
std::vector<int> ClosingLoops(const TPage& page);
// What "auto" stands for in the loop target of the command at `index`; nothing when it has no
// loop to refer to.
std::optional<int32_t> AutoLoopTarget(const TPage& page, const std::vector<int>& closing,
                                      int index);

}  // namespace kova::authoring
