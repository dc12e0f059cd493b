/*
 * Ties the dialog to an engine's file-transmission hook: the object passes itself as the hook's
 * context and withdraws it on detach or destruction.
 */
#include "app/dlgtxbnryfile.h"

#include "link/htx.h"
#include "resources/dlgtx_forms.h"

DlgTxBnryFile::DlgTxBnryFile() : Form(resources::BinaryFileForm()) {}

DlgTxBnryFile::~DlgTxBnryFile() { DetachEngine(); }

void DlgTxBnryFile::AttachEngine(HTx& engine) {
  // Clears the hook of an earlier engine, which would otherwise keep pointing here.
  DetachEngine();
  engine_ = &engine;
  engine.SetFileTxHook(&DlgTxBnryFile::OnTxResult, this);
}

void DlgTxBnryFile::DetachEngine() {
  if (engine_ != nullptr) engine_->SetFileTxHook(nullptr, nullptr);
  engine_ = nullptr;
}

void DlgTxBnryFile::OnTxResult(void* ctx, const uint32_t* counters) {
  auto* self = static_cast<DlgTxBnryFile*>(ctx);
  if (counters != nullptr && self->stop_requested_.load()) self->result_count_.store(counters[kTxResults]);
}
