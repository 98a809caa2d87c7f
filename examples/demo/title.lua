-- The title screen's hover effect, a small Lua helper: while the pointer is over the logo it grows a
-- little and lights up. title.start names title.frame as the frame handler, so the engine calls it
-- once a frame with the bridge (`lua`); title.stop takes it off again.
title = {}

local over = false

function title.start(lua)
  over = false
  lua:setEventHandler({onEnterFrame = "title.frame"})
end

function title.stop(lua)
  lua:setEventHandler({onEnterFrame = ""})
  if over then title.show(lua, false) end
end

-- The logo's rectangle on the screen, from the layer tree (get_layer_info).
local function logoRect(lua)
  lua:tag({"var", name = "t.title.logo", system = "get_layer_info", id = "logo"})
  local n = function(field) return tonumber(lua:var("t.title.logo." .. field)) or 0 end
  return n("left"), n("top"), n("width"), n("height")
end

function title.show(lua, glowing)
  local scale = glowing and 108 or 100
  lua:tag({"lyprop", id = "logo", xscale = scale, yscale = scale, layermode = glowing and "screen" or "normal"})
  lua:tag("flip")
end

function title.frame(lua)
  local p = lua:getMousePoint()
  local left, top, width, height = logoRect(lua)
  local inside = p.x >= left and p.x < left + width and p.y >= top and p.y < top + height
  if inside ~= over then
    over = inside
    title.show(lua, inside)
  end
end
