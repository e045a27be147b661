#include "authoring/command_rules.h"

namespace kova::authoring {

bool ConditionDefaultsTrue(int code) {
  return code == kCmdJump || code == kCmdCall || code == kCmdExit || code == kCmdWhile ||
         code == kCmdBreak || code == kCmdContinue;
}

bool ConditionRequired(int code) {
  return code == kCmdIf || code == kCmdElseif;
}

bool IsLoopTarget(int code, std::string_view key) {
  return (code == kCmdWhile && key == "exit") || (code == kCmdWhileLoop && key == "head") ||
         ((code == kCmdBreak || code == kCmdContinue) && key == "target");
}

bool IsLabelTarget(int code, std::string_view key) {
  return (code == kCmdJump || code == kCmdCall || code == kCmdPCReset ||
          code == kCmdReset) &&
         key == "index";
}

bool PageDefaultsToSelf(int code, std::string_view key) {
  return (code == kCmdJump || code == kCmdCall) && key == "page";
}

std::vector<int> ClosingLoops(const TPage& page) {
  const int n = page.Count();
  std::vector<int> closing(static_cast<size_t>(n), -1);
  for (int w = 0; w < n; ++w) {
    if (page.At(w).GetCode() != kCmdWhile) continue;
    const int32_t d = page.At(w).indent;
    // The scan stops at the first later command not deeper than the While, and records it only
    // when it is a WhileLoop at the same indent, so an unclosed While keeps -1.
    for (int k = w + 1; k < n; ++k) {
      if (page.At(k).indent > d) continue;
      if (page.At(k).indent == d && page.At(k).GetCode() == kCmdWhileLoop)
        closing[static_cast<size_t>(w)] = k;
      break;
    }
  }
  return closing;
}

std::optional<int32_t> AutoLoopTarget(const TPage& page, const std::vector<int>& closing,
                                      int index) {
  const int code = page.At(index).GetCode();
  const auto at = [&](int w) { return closing[static_cast<size_t>(w)]; };
  if (code == kCmdWhile) {
    if (at(index) < 0) return std::nullopt;
    // For example, a While at 2 closed by a WhileLoop at 6 gives auto = 7, the command after the
    // loop.
    return at(index) + 1;
  }
  if (code == kCmdWhileLoop) {
    std::optional<int32_t> head;
    for (int w = 0; w < index; ++w)
      if (at(w) == index) head = w;
    // Nothing when no While is closed by this WhileLoop.
    return head;
  }
  if (code == kCmdBreak || code == kCmdContinue) {
    // The innermost loop around the command: Break leaves it, Continue goes to its WhileLoop.
    for (int w = index - 1; w >= 0; --w)
      if (at(w) > index) return code == kCmdBreak ? at(w) + 1 : at(w);
  }
  return std::nullopt;
}

}  // namespace kova::authoring
