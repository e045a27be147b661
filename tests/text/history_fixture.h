// Script pages of text-insert commands made in memory, and the page source message data and
// the history read them through (counting loads, with pages that can be taken away).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "script/page.h"
#include "text/mes_data.h"
#include "text/nxword.h"

namespace kova::test {

// A text block in its stored form, from markup.
inline Bytes TextBlock(const std::string& markup) {
  TNxWord doc;
  doc.SetText(markup);
  return doc.SaveToBytes();
}

struct TextTitle {
  // Page name -> the markup of each command; an empty markup makes a command that is no text
  // insert.
  std::map<std::string, std::vector<std::string>> pages;
  int loads = 0;

  std::unique_ptr<TPage> Load(const std::string& name) {
    auto it = pages.find(name);
    if (it == pages.end()) return nullptr;
    ++loads;
    static const CommandFactory factory;
    auto page = std::make_unique<TPage>(name);
    for (const std::string& markup : it->second) {
      auto c = factory.Make(markup.empty() ? kCmdComment : kCmdTextIns, *page);
      if (!markup.empty())
        c->fields = {TextBlock(markup), PageExpr{}, PageExpr{}, PageExpr{}, PageExpr{}};
      else
        c->fields = {std::string()};
      page->Add(std::move(c));
    }
    return page;
  }
  TextPages Source() {
    TextPages s;
    s.exists = [this](const std::string& name) { return pages.count(name) > 0; };
    s.load = [this](const std::string& name) { return Load(name); };
    return s;
  }
};

}  // namespace kova::test
