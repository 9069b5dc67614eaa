// The icons of the category table, from the same outline set as the rest of the page
// (24-unit drawings, stroke width 2, round caps and joins).
import { CreditCard, FileText, FolderOpen, Globe, Key, Star, Wifi } from "lucide-preact";
import type { IconName } from "./categories";

type IconComponent = typeof Globe;

export const CATEGORY_ICONS: Readonly<Record<IconName, IconComponent>> = {
  "folder-open": FolderOpen,
  star: Star,
  globe: Globe,
  card: CreditCard,
  wifi: Wifi,
  note: FileText,
  key: Key,
};
