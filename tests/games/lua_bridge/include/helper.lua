function helperSet(lua) lua:tag({"var", name = "t.helper", data = "plain file"}) end
