/**
 * The icon of each role the pages draw, in one place: pages name the role, not the
 * glyph, so the set can change without touching them. Glyphs from lucide-react (SVG
 * components, no fonts, nothing generated at run time).
 */
export {
  ArrowDown as ArrowDownIcon,
  ArrowUp as ArrowUpIcon,
  ArrowUpRight as ExternalIcon,
  Box as BoxIcon,
  Check as CheckIcon,
  CircleAlert as AlertIcon,
  CircleCheck as SuccessIcon,
  Clock as ClockIcon,
  Film as FilmIcon,
  FolderKanban as ProjectIcon,
  FolderOpen as FolderIcon,
  Gamepad2 as GamepadIcon,
  Image as PictureIcon,
  Layers as LayersIcon,
  Maximize2 as MaximizeIcon,
  Music as NoteIcon,
  Pin as PinIcon,
  PinOff as UnpinIcon,
  Play as PlayIcon,
  Search as SearchIcon,
  Sparkles as SparklesIcon,
  Wrench as WrenchIcon,
  X as CloseIcon,
} from 'lucide-react';
export type { LucideIcon as IconComponent } from 'lucide-react';
