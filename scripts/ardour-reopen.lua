-- One pass of the session sequence a user goes through in Ardour, in its headless Lua session tool:
-- load a factory preset through Ardour's preset list, set MIX through Ardour, save, reopen, read every
-- control, export, save again, reopen once more, read, then set MIX through Ardour again and export the
-- sound as edited. Each control is printed after each step as `STAGE NAME VALUE`; the session folder
-- keeps the saved files and both exports (export/reopened*.wav, export/edited*.wav) for the caller.
-- Environment: TL_KIND (LV2 or VST3), TL_SESSION (a folder that does not exist yet), TL_PRESET (a
-- factory preset's name, or empty for none), TL_MIX (the value set through Ardour).
local kind = os.getenv("TL_KIND") or "VST3"
local folder = assert(os.getenv("TL_SESSION"), "set TL_SESSION")
local presetName = os.getenv("TL_PRESET") or "Dark Castle"
local mix = tonumber(os.getenv("TL_MIX") or "0.5")
assert(AudioEngine:set_backend("None (Dummy)", "", ""))
assert(AudioEngine:start(false) == 0)

local function tellane()
  local route = Session:route_by_name("Vox")
  for i = 0, 3 do
    local proc = route:nth_plugin(i)
    if proc:isnil() then break end
    if proc:display_name():find("Tellane") then return proc end
  end
  error("Tellane is not on the track")
end

local function controls()
  local auto = tellane():to_automatable()
  local list = {}
  for param in auto:all_automatable_params():iter() do
    local ac = auto:automation_control(param, false)
    if not ac:isnil() then list[#list + 1] = ac end
  end
  return list
end

-- Reading goes through the control, as Ardour's editor, its automation and its Lua do.
local function show(stage)
  for _, ac in ipairs(controls()) do print(stage, ac:name(), ac:get_value()) end
end

-- A user works at human pace: the engine runs on for a moment between one step and the next
-- (Ardour hands a value to the plug-in in a cycle's input, and takes back what it reports there).
local function runCycles(samples)
  local from = AudioEngine:processed_samples()
  for _ = 1, 3000 do
    if AudioEngine:processed_samples() - from >= samples then return end
    ARDOUR.LuaAPI.usleep(10000)
  end
  error("the engine did not run")
end

assert(create_session(folder, "tellane", 48000))
local track = Session:new_audio_track(1, 2, nil, 1, "Vox", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true, false):front()

-- A constant source ahead of the plug-in, so that the export carries the plug-in's sound.
local noise = ARDOUR.LuaAPI.new_luaproc(Session, "ACE Noise")
assert(not noise:isnil(), "no ACE Noise")
track:add_processor_by_index(noise, 0, nil, true)

local ptype = kind == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
local proc = ARDOUR.LuaAPI.new_plugin(Session, "Tellane", ptype, "")
assert(not proc:isnil(), "Tellane not found as " .. kind)
track:add_processor_by_index(proc, 1, nil, true)
show("loaded")

if presetName ~= "" then
  local plugin = proc:to_insert():plugin(0)
  local preset = plugin:preset_by_label(presetName)
  assert(preset and preset.valid, "no preset " .. presetName)
  runCycles(48000 // 10)
  print("preset", "loaded", plugin:load_preset(preset))
  runCycles(48000 // 10)
  show("preset")
end

local function setMix()
  for _, ac in ipairs(controls()) do
    if ac:name() == "Mix" or ac:name():match(":mix$") then
      ac:set_value(mix, PBD.GroupControlDisposition.NoGroup)
    end
  end
end
setMix()
show("set")

runCycles(48000 // 10)
Session:save_state("", false, false, false, false, false)
track = nil; proc = nil; noise = nil; collectgarbage()
close_session()

local function export(name)
  local e = Session:simple_export()
  e:set_folder(folder .. "/export")
  e:set_name(name)
  e:set_range(0, 4 * 48000)
  print("export", name, e:run_export())
end

assert(load_session(folder, "tellane"))
show("reopened")

-- The export runs the session, and the plug-in with it, as a bounce would.
export("reopened")
show("exported")
Session:save_state("", false, false, false, false, false)
close_session()

assert(load_session(folder, "tellane"))
show("second")

-- The sound to compare with: MIX set through Ardour once more, whatever the session held, and the
-- same export. (A reopened session, since an export in a session made by this process at times
-- ends it with Tellane's LV2 build.)
setMix()
export("edited")
close_session()
