/*
 * Creates, wires, stops and destroys five modeless tool windows as one group; created_ keeps
 * creation single.
 */
#include "netlayer/zvltools.h"

ZvlToolWindows::~ZvlToolWindows() {
  Stop();
  if (created_) {
    for (ui::Form* f : All()) ui_.DestroyModeless(*f);
  }
}

void ZvlToolWindows::Create() {
  if (created_) return;
  for (ui::Form* f : All()) ui_.CreateModeless(*f);
  created_ = true;
}

void ZvlToolWindows::Init(HCmd* cmd, HCfg* cfg, ZvlRunner run) {
  topology_.Init(cmd, cfg);
  node_info_.SetCommandChannel(cmd, run);
  virtual_distance_.Init(cmd, run);
  node_key_.Init(cfg, cmd, run);
  // Only this last use may move run; the calls above still need it.
  v3_.Init(cmd, std::move(run));
}

void ZvlToolWindows::Stop() {
  topology_.Stop();
  node_info_.Stop();
}
