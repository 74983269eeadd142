-- An Ardour session for the plug-in check, run by ardour7-lua in two passes (see ardour-check.sh):
--   LUDRA_PASS=blank: makes the session: for each plug-in format a mono and a stereo audio track with
--     strict I/O (a new track's default in Ardour's editor) and the plug-in in recording mode, its
--     MIDI output into a MIDI track; records a blank take on the audio tracks.
--   LUDRA_PASS=play: once the takes hold the phrase, plays them and records the MIDI tracks, then
--     lists each MIDI track's notes: "note TRACK PITCH ONSET_SAMPLE".
-- Settings come from the environment: LUDRA_SESSION (folder), LUDRA_RATE, LUDRA_PERIOD,
-- LUDRA_SECONDS (how long to roll), LUDRA_LV2_URI, LUDRA_VST3_NAME.
local pass = os.getenv("LUDRA_PASS")
local folder = os.getenv("LUDRA_SESSION")
local rate = tonumber(os.getenv("LUDRA_RATE"))
local period = tonumber(os.getenv("LUDRA_PERIOD"))
local seconds = tonumber(os.getenv("LUDRA_SECONDS"))
local name = "check"

local function fail(message)
  print("FAIL: " .. message)
  if Session then close_session() end
  os.exit(1)
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("Silence")
backend:set_buffer_size(period)

local plugins = {
  { label = "lv2", type = ARDOUR.PluginType.LV2, id = os.getenv("LUDRA_LV2_URI") },
  { label = "vst3", type = ARDOUR.PluginType.VST3, id = os.getenv("LUDRA_VST3_NAME") },
}
local layouts = { { label = "mono", channels = 1 }, { label = "stereo", channels = 2 } }

local function roll(samples)
  Session:goto_start(false)
  ARDOUR.LuaAPI.usleep(200000)
  Session:maybe_enable_record(false)
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  -- Bounded: the Dummy backend runs in real time; the wait ends whether or not the transport moved.
  local waited = 0
  while Session:transport_sample() < samples and waited < seconds * 2 + 10 do
    ARDOUR.LuaAPI.usleep(100000)
    waited = waited + 0.1
  end
  print(string.format("rolled to %d of %d samples, recording %s", Session:transport_sample(), samples,
    tostring(Session:actively_recording())))
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(500000)
  Session:disable_record(false, false)
end

local function arm(track, on)
  track:rec_enable_control():set_value(on and 1 or 0, PBD.GroupControlDisposition.NoGroup)
end

local function setParameter(processor, label, value)
  local plugin = processor:to_insert():plugin(0)
  for which = 0, plugin:parameter_count() - 1 do
    local id, ok = plugin:nth_parameter(which, true)
    if ok and plugin:parameter_is_input(id) and plugin:parameter_label(id) == label then
      ARDOUR.LuaAPI.set_processor_param(processor, which, value)
      return
    end
  end
  fail("no parameter " .. label)
end

if pass == "blank" then
  if create_session(folder, name, rate) == nil then fail("no session") end
  for _, plug in ipairs(plugins) do
    for _, layout in ipairs(layouts) do
      local label = plug.label .. "-" .. layout.label
      local track = Session:new_audio_track(layout.channels, 2, nil, 1, label,
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false, false):front()
      track:set_strict_io(true)
      local processor = ARDOUR.LuaAPI.new_plugin(Session, plug.id, plug.type, "")
      if processor:isnil() then fail("Ardour does not find the " .. plug.label .. " plug-in") end
      if track:add_processor_by_index(processor, 0, nil, true) ~= 0 then fail("cannot add to " .. label) end
      setParameter(processor, "Recording Mode", 1)
      if track:n_outputs():n_midi() < 1 then fail(label .. ": no MIDI output with strict I/O") end
      local midi = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
        ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), false, ARDOUR.PluginInfo(), nil, nil, 1,
        label .. "-midi", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false, false):front()
      midi:input():disconnect_all(nil)
      midi:input():connect(midi:input():midi(0), track:output():midi(0):name(), nil)
      arm(track, true)
    end
  end
  roll(seconds * rate)
  Session:save_state("", false, false, false, false, false)
  close_session()
elseif pass == "play" then
  if load_session(folder, name) == nil then fail("cannot load the session") end
  for track in Session:get_tracks():iter() do
    arm(track, track:data_type():to_string() == "midi")
  end
  roll(seconds * rate)
  Session:save_state("", false, false, false, false, false)
  for track in Session:get_tracks():iter() do
    if track:data_type():to_string() == "midi" then
      for region in track:to_track():playlist():region_list():iter() do
        local mr = region:to_midiregion()
        -- Note times are beats from the source's start ("beats:ticks"), at the session's 120 bpm.
        local origin = region:position():samples() - region:start():samples()
        for note in ARDOUR.LuaAPI.note_list(mr:model()):iter() do
          local beats, ticks = note:time():str():match("(%d+):(%d+)")
          local onset = origin + (tonumber(beats) + tonumber(ticks) / 1920) * 0.5 * rate
          print(string.format("note %s %d %.1f %s", track:name(), note:note(), onset, note:time():str()))
        end
      end
    end
  end
  close_session()
else
  fail("LUDRA_PASS must be blank or play")
end
