// Property sheets: a titled set of pages with OK and Cancel.
//
// A page is a Form whose title is its tab caption. A page is initialized
// (OnInitDialog) when it first becomes active; OnSetActive runs each time it
// becomes active, and OnKillActive may keep it active (false) when the user
// leaves it or presses OK. When the sheet ends, every initialized page gets
// OnOK or OnCancel, in page order.
#pragma once

#include <string>
#include <vector>

#include "ui/form.h"

namespace ui {

class PropertySheet;

class PropertyPage : public Form {
 public:
  explicit PropertyPage(const FormSpec& spec) : Form(spec) {}
  PropertySheet* Sheet() const { return sheet_; }

 protected:
  friend class PropertySheet;
  virtual void OnSetActive() {}
  virtual bool OnKillActive() { return true; }
  // The sheet ended with OK / Cancel. A page never ends the sheet itself.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  PropertySheet* sheet_ = nullptr;
};

class PropertySheet : public Form {
 public:
  explicit PropertySheet(const std::string& title);

  // Pages are owned by the caller (usually members of the sheet's class).
  void AddPage(PropertyPage& page);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  PropertyPage& Page(int index) { return *pages_.at(static_cast<std::size_t>(index)); }
  int ActiveIndex() const { return active_; }
  // Leaves the active page (it may refuse) and activates `index`.
  bool SetActivePage(int index);
  bool UserSelectsPage(int index) { return SetActivePage(index); }
  std::vector<Form*> Pages() override;
  void BeginModal() override;

 protected:
  void OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void Activate(int index);
  std::vector<PropertyPage*> pages_;
  int active_ = -1;
};

}  // namespace ui
