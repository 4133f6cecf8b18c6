-- Synthetic/straight800 of bench_engine as Lua: the same ten-instruction mix,
-- taken in turn for 799 instructions and ended by an output, so each run of
-- `main` does the work of one note of the effect. Variables are a table, as
-- the effect's are an array; the event is a table of five fields; a
-- comparison guards the one statement after it, as in the effect.
--   lua5.4 straight.lua RUNS  prints: RUNS INSTRUCTIONS_PER_RUN SECONDS
local mix = {
  {"v[10] = v[10] + 1"},                -- V+= 10 1
  {"e.note = e.note + 1"},              -- NOTE+= 1
  {"v[11] == v[11]", guard = true},     -- V==V 11 11
  {"v[12] = v[12] * 1.0001"},           -- V*= 12 1.0001
  {"e.note = e.note - 1"},              -- NOTE-= 1
  {"v[10] < 1e30", guard = true},       -- V< 10 1e30
  {"e.time = e.time + 1"},              -- TIME+= 1
  {"v[13] = e.note"},                   -- V=NOTE 13
  {"e.status - 143 == 1", guard = true}, -- CHAN== 1
  {"v[v[14]] = v[v[14]] + v[15]"},      -- VV+=V 14 15
}
local lines = {"return function(v, e, out)"}
local open = false
for i = 0, 798 do
  local step = mix[i % #mix + 1]
  if step.guard then
    lines[#lines + 1] = "if " .. step[1] .. " then"
    open = true
  else
    lines[#lines + 1] = step[1] .. (open and " end" or "")
    open = false
  end
end
-- OUTMIDI: the event copied into the output slot.
lines[#lines + 1] = "out.n = out.n + 1 out.time = e.time out.status = e.status"
  .. " out.note = e.note out.vel = e.vel out.data = e.data" .. (open and " end" or "")
lines[#lines + 1] = "end"

local v = {}
for i = 0, 4999 do v[i] = 0.0 end
local e = {time = 0, status = 0x90, note = 60, vel = 100, data = 0}
local out = {n = 0, time = 0, status = 0, note = 0, vel = 0, data = 0}
local main = assert(load(table.concat(lines, "\n")))()

local function note()
  e.time, e.status, e.note, e.vel, e.data = 0, 0x90, 60, 100, 0
  main(v, e, out)
end

-- Executed VM instructions of one run, counted by a hook on every one.
local counted = 0
debug.sethook(function() counted = counted + 1 end, "", 1)
main(v, e, out)
debug.sethook()

local runs = tonumber(arg[1]) or 20000
local t0 = os.clock()
for _ = 1, runs do note() end
local t1 = os.clock()
print(runs, counted, t1 - t0)
