/**
 * Icons of the main window's own roles (sidebar, top bar, pages), beside the shared
 * roles of the components module. Glyphs from lucide-react.
 */
export * from '../components/icons';
import {
  Activity,
  ArrowLeft,
  ArrowRight,
  CalendarDays,
  ChartColumn,
  ChevronDown,
  Clock3,
  Download,
  FileText,
  Flame,
  Focus,
  FolderKanban,
  FolderOpen,
  Gauge,
  History,
  Image,
  Keyboard,
  LayoutDashboard,
  LoaderCircle,
  LockKeyhole,
  Monitor,
  Moon,
  PanelsTopLeft,
  Pause,
  Pencil,
  Plus,
  RefreshCw,
  RotateCcw,
  ScanSearch,
  Scissors,
  Settings,
  Target,
  Trash2,
  Trophy,
  Wallet,
} from 'lucide-react';
import {
  Award as AwardGlyph,
  BadgeCheck as BadgeCheckGlyph,
  Briefcase as BriefcaseGlyph,
  Crown as CrownGlyph,
  Folder as FolderGlyph,
  Gem as GemGlyph,
  Handshake as HandshakeGlyph,
  Hourglass as HourglassGlyph,
  Shield as ShieldGlyph,
  Star as StarGlyph,
  Tag as TagGlyph,
  User as UserGlyph,
  Zap as ZapGlyph,
} from 'lucide-react';
import { glyph } from '../components/glyph';

export const ActivityIcon = glyph(Activity);
export const BackIcon = glyph(ArrowLeft);
export const ArrowRightIcon = glyph(ArrowRight);
export const CalendarIcon = glyph(CalendarDays);
export const StatisticsIcon = glyph(ChartColumn);
export const ChevronIcon = glyph(ChevronDown);
export const TimeIcon = glyph(Clock3);
export const FocusIcon = glyph(Focus);
export const GaugeIcon = glyph(Gauge);
export const DownloadIcon = glyph(Download);
export const DocumentIcon = glyph(FileText);
export const FlameIcon = glyph(Flame);
export const KeyboardIcon = glyph(Keyboard);
export const ProjectsIcon = glyph(FolderKanban);
export const LibraryIcon = glyph(FolderOpen);
export const HistoryIcon = glyph(History);
export const ImageIcon = glyph(Image);
export const HomeIcon = glyph(LayoutDashboard);
export const LoaderIcon = glyph(LoaderCircle);
export const LockIcon = glyph(LockKeyhole);
export const MonitorIcon = glyph(Monitor);
export const MoonIcon = glyph(Moon);
export const PauseIcon = glyph(Pause);
export const SoftwareIcon = glyph(PanelsTopLeft);
export const EditIcon = glyph(Pencil);
export const PlusIcon = glyph(Plus);
export const ScanIcon = glyph(ScanSearch);
export const RestoreIcon = glyph(RotateCcw);
export const RefreshIcon = glyph(RefreshCw);
export const ScissorsIcon = glyph(Scissors);
export const SettingsIcon = glyph(Settings);
export const TargetIcon = glyph(Target);
export const DeleteIcon = glyph(Trash2);
export const AchievementsIcon = glyph(Trophy);
export const WalletIcon = glyph(Wallet);

// The site profile's glyphs: badges, the frames' corner badges and the avatar placeholder.
export const AwardIcon = glyph(AwardGlyph);
export const VerifiedIcon = glyph(BadgeCheckGlyph);
export const BriefcaseIcon = glyph(BriefcaseGlyph);
export const CrownIcon = glyph(CrownGlyph);
export const BadgeFolderIcon = glyph(FolderGlyph);
export const GemIcon = glyph(GemGlyph);
export const HandshakeIcon = glyph(HandshakeGlyph);
export const HourglassIcon = glyph(HourglassGlyph);
export const ShieldIcon = glyph(ShieldGlyph);
export const StarIcon = glyph(StarGlyph);
export const TagIcon = glyph(TagGlyph);
export const UserIcon = glyph(UserGlyph);
export const ZapIcon = glyph(ZapGlyph);
