/**
 * The icon of each role the pages draw, in one place: pages name the role, not the
 * glyph, so the set can change without touching them. Glyphs from lucide-react (SVG
 * components, no fonts, nothing generated at run time).
 */
import {
  ArrowDown,
  ArrowUp,
  ArrowUpRight,
  Box,
  Check,
  CircleAlert,
  CircleCheck,
  Clock,
  Film,
  FolderKanban,
  FolderOpen,
  Gamepad2,
  Image,
  Layers,
  Maximize2,
  Music,
  Pin,
  PinOff,
  Play,
  Search,
  Sparkles,
  Wrench,
  X,
} from 'lucide-react';
import { glyph } from './glyph';

export const ArrowDownIcon = glyph(ArrowDown);
export const ArrowUpIcon = glyph(ArrowUp);
export const ExternalIcon = glyph(ArrowUpRight);
export const BoxIcon = glyph(Box);
export const CheckIcon = glyph(Check);
export const AlertIcon = glyph(CircleAlert);
export const SuccessIcon = glyph(CircleCheck);
export const ClockIcon = glyph(Clock);
export const FilmIcon = glyph(Film);
export const ProjectIcon = glyph(FolderKanban);
export const FolderIcon = glyph(FolderOpen);
export const GamepadIcon = glyph(Gamepad2);
export const PictureIcon = glyph(Image);
export const LayersIcon = glyph(Layers);
export const MaximizeIcon = glyph(Maximize2);
export const NoteIcon = glyph(Music);
export const PinIcon = glyph(Pin);
export const UnpinIcon = glyph(PinOff);
export const PlayIcon = glyph(Play);
export const SearchIcon = glyph(Search);
export const SparklesIcon = glyph(Sparkles);
export const WrenchIcon = glyph(Wrench);
export const CloseIcon = glyph(X);
export type { GlyphComponent as IconComponent } from './glyph';
