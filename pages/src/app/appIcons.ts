/**
 * Icons of the main window's own roles (sidebar, top bar, pages), beside the shared
 * roles of the components module. Glyphs from lucide-react.
 */
export * from '../components/icons';
export {
  Activity as ActivityIcon,
  ArrowLeft as BackIcon,
  ArrowRight as ArrowRightIcon,
  CalendarDays as CalendarIcon,
  ChartColumn as StatisticsIcon,
  ChevronDown as ChevronIcon,
  Clock3 as TimeIcon,
  Focus as FocusIcon,
  Gauge as GaugeIcon,
  Download as DownloadIcon,
  FileText as DocumentIcon,
  Flame as FlameIcon,
  Keyboard as KeyboardIcon,
  FolderKanban as ProjectsIcon,
  FolderOpen as LibraryIcon,
  History as HistoryIcon,
  Image as ImageIcon,
  LayoutDashboard as HomeIcon,
  LoaderCircle as LoaderIcon,
  LockKeyhole as LockIcon,
  Monitor as MonitorIcon,
  Moon as MoonIcon,
  Pause as PauseIcon,
  PanelsTopLeft as SoftwareIcon,
  Pencil as EditIcon,
  Plus as PlusIcon,
  ScanSearch as ScanIcon,
  RotateCcw as RestoreIcon,
  RefreshCw as RefreshIcon,
  Scissors as ScissorsIcon,
  Settings as SettingsIcon,
  Target as TargetIcon,
  Trash2 as DeleteIcon,
  Trophy as AchievementsIcon,
  Wallet as WalletIcon,
} from 'lucide-react';

// The site profile's glyphs: badges, the frames' corner badges and the avatar placeholder.
export {
  Award as AwardIcon,
  BadgeCheck as VerifiedIcon,
  Briefcase as BriefcaseIcon,
  Crown as CrownIcon,
  Folder as BadgeFolderIcon,
  Gem as GemIcon,
  Handshake as HandshakeIcon,
  Hourglass as HourglassIcon,
  Shield as ShieldIcon,
  Star as StarIcon,
  Tag as TagIcon,
  User as UserIcon,
  Zap as ZapIcon,
} from 'lucide-react';
