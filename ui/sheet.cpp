/*
 * Leads the pages of a sheet through their life: the first page is activated at the start, a
 * switch asks the old page before the new one is set up, and OK or Cancel goes to the initialized
 * pages before the sheet ends. The sheet holds plain pointers, so the pages must outlive its use
 * of them.
 */
#include "ui/sheet.h"

namespace ui {

PropertySheet::PropertySheet(const std::string& title)
    : Form(FormSpec{title, lay::Col({lay::Pages(), lay::OkCancel()})}) {}

void PropertySheet::AddPage(PropertyPage& page) {
  page.sheet_ = this;
  pages_.push_back(&page);
}

std::vector<Form*> PropertySheet::Pages() { return {pages_.begin(), pages_.end()}; }

void PropertySheet::Activate(int index) {
  // Set before the page's own methods run, so ActiveIndex already names this page inside them.
  active_ = index;
  PropertyPage& page = *pages_[static_cast<std::size_t>(index)];
  page.Initialize();
  page.OnSetActive();
  if (Observer() != nullptr) Observer()->FormChanged(*this, FormAspect::ActivePage);
}

bool PropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= PageCount()) return false;
  if (index == active_) return true;
  if (active_ >= 0 && !pages_[static_cast<std::size_t>(active_)]->OnKillActive()) return false;
  Activate(index);
  return true;
}

void PropertySheet::BeginModal() {
  Form::BeginModal();
  for (PropertyPage* page : pages_) page->BeginModal();
  active_ = -1;
}

void PropertySheet::OnInitDialog() {
  if (!pages_.empty() && active_ < 0) Activate(0);
}

void PropertySheet::OnOK() {
  // Asked before any page gets OnOK, so a refusal leaves them all untouched.
  if (active_ >= 0 && !pages_[static_cast<std::size_t>(active_)]->OnKillActive()) return;
  for (PropertyPage* page : pages_) {
    if (page->Initialized()) page->OnOK();
  }
  EndDialog(IDOK);
}

void PropertySheet::OnCancel() {
  for (PropertyPage* page : pages_) {
    if (page->Initialized()) page->OnCancel();
  }
  EndDialog(IDCANCEL);
}

}  // namespace ui
