// What a message box and the text commands ask of the text history and the read marks: the
// record of the page a box shows, the pages it finished, whether a page was read before, and
// showing or clearing the history. The player's history and read-mark list implement it; a
// scene without one records nothing.
#pragma once

#include <cstdint>
#include <string>

namespace kova {

class TKovaMes;

class TextHistory {
 public:
  virtual ~TextHistory() = default;
  // Turns the record waiting for the named box into history.
  virtual void Commit(const std::string& objectName) = 0;
  // The record of the page a box now shows (it waits until Commit): the box's size, the read
  // key, the page's variable values, the page index, its first and last typing position and
  // the command number.
  virtual void Record(const std::string& objectName, int32_t width, int32_t height,
                      const std::string& key, const std::string& values, int32_t pageIndex,
                      int32_t first, int32_t last, int32_t number) = 0;
  // The read mark of a page waits for the page to be typed to its end.
  virtual void SetPending(const std::string& objectName, const std::string& key,
                          int32_t pageIndex, int32_t number) = 0;
  virtual void CommitPending(const std::string& objectName) = 0;
  virtual bool IsRead(const std::string& key, int32_t number, int32_t pageIndex) const = 0;

  // The extent a history range is measured in: pixels of the history strip when the history
  // lays its text out, else the number of records.
  virtual int32_t HistoryCount() const = 0;
  // Shows `count` units of the history from `first` in the box.
  virtual void Show(int32_t first, int32_t count, TKovaMes& box) = 0;
  virtual void ClearHistory() = 0;
  virtual void ClearRead() = 0;
};

}  // namespace kova
