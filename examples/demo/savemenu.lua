-- The save menu inside the right-click menu: keys 1 and 2 save into slot 1 and 2, keys 3 and 4 load
-- them. savemenu.open (called when the right-click menu opens) names savemenu.frame as the frame
-- handler; savemenu.close takes it off when the menu is left.
savemenu = {}

local slots = {"slot1.dat", "slot2.dat"}
-- Virtual-key codes of the digit keys 1 to 4.
local keys = {[49] = {"save", 1}, [50] = {"save", 2}, [51] = {"load", 1}, [52] = {"load", 2}}

function savemenu.open(lua)
  lua:setEventHandler({onEnterFrame = "savemenu.frame"})
end

function savemenu.close(lua)
  lua:setEventHandler({onEnterFrame = ""})
end

function savemenu.frame(lua)
  for key, action in pairs(keys) do
    if lua:isDownEdge(key) then
      local file = slots[action[2]]
      if action[1] == "save" then
        lua:tag({"save", file = file})
        lua:tag({"debugprint", data = "Saved into slot " .. action[2] .. "."})
      else
        -- A load replaces the whole game state, this handler included (a save made inside the
        -- menu comes back with the menu open).
        lua:tag({"debugprint", data = "Loading slot " .. action[2] .. "."})
        lua:tag({"load", file = file})
      end
      return
    end
  end
end
