// Closes what begin.h opened, with the level's entry: its loops made from its
// operations Ops, its name, and the CpuFeature bits it needs. The entry is
// the one symbol its object gives the program; the list of levels in
// src/CMakeLists.txt names it.

} // namespace

extern constexpr KernelLevel level = make_level<Ops>(PIXTALLY_LEVEL_NAME, needs);

} // namespace pixtally::kernels::PIXTALLY_LEVEL_NAMESPACE
