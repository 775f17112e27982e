// Linked into each executable: says whether it is a developer build or the installed program.
namespace zelto {
bool developer_build() { return ZELTO_KIND_DEVELOPER != 0; }
} // namespace zelto
