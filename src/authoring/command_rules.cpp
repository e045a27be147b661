#include "authoring/command_rules.h"

namespace kova::authoring {

bool ConditionDefaultsTrue(int code) {
  return code == cmd::kJump || code == cmd::kCall || code == cmd::kExit || code == cmd::kWhile ||
         code == cmd::kBreak || code == cmd::kContinue;
}

bool ConditionRequired(int code) {
  return code == cmd::kIf || code == cmd::kElseif;
}

bool IsLoopTarget(int code, std::string_view key) {
  return (code == cmd::kWhile && key == "exit") || (code == cmd::kWhileLoop && key == "head") ||
         ((code == cmd::kBreak || code == cmd::kContinue) && key == "target");
}

bool IsLabelTarget(int code, std::string_view key) {
  return (code == cmd::kJump || code == cmd::kCall || code == cmd::kPCReset ||
          code == cmd::kReset) &&
         key == "index";
}

bool PageDefaultsToSelf(int code, std::string_view key) {
  return (code == cmd::kJump || code == cmd::kCall) && key == "page";
}

std::vector<int> ClosingLoops(const TPage& page) {
  const int n = page.Count();
  std::vector<int> closing(static_cast<size_t>(n), -1);
  for (int w = 0; w < n; ++w) {
    if (page.At(w).GetCode() != cmd::kWhile) continue;
    const int32_t d = page.At(w).indent;
    for (int k = w + 1; k < n; ++k) {
      if (page.At(k).indent > d) continue;
      if (page.At(k).indent == d && page.At(k).GetCode() == cmd::kWhileLoop)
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
  if (code == cmd::kWhile) {
    if (at(index) < 0) return std::nullopt;
    return at(index) + 1;
  }
  if (code == cmd::kWhileLoop) {
    std::optional<int32_t> head;
    for (int w = 0; w < index; ++w)
      if (at(w) == index) head = w;
    return head;
  }
  if (code == cmd::kBreak || code == cmd::kContinue) {
    // The innermost loop around the command: Break leaves it, Continue goes to its WhileLoop.
    for (int w = index - 1; w >= 0; --w)
      if (at(w) > index) return code == cmd::kBreak ? at(w) + 1 : at(w);
  }
  return std::nullopt;
}

}  // namespace kova::authoring
