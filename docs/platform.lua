-- Keeps the text written for the system the pages are built for (the
-- metadata value "platform", linux or windows): a ::: {.windows} block or a
-- [text]{.linux} span is left out of the other system's pages.
local platforms = {linux = true, windows = true}
local platform = "linux"

local function keepForPlatform(element)
  for _, class in ipairs(element.classes) do
    if platforms[class] then
      if class == platform then
        return element.content
      end
      return {}
    end
  end
end

return {
  {Meta = function(meta)
    if meta.platform then
      platform = pandoc.utils.stringify(meta.platform)
    end
  end},
  {Div = keepForPlatform, Span = keepForPlatform},
}
