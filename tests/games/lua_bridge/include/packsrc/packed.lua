function packedSet(lua) lua:tag({"var", name = "t.packed", data = "from the archive"}) end
