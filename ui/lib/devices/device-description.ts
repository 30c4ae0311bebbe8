// Reading a UPnP device description: the root device's fields, its icons and the services of every device
// inside it, with each URL made absolute against the address the description came from.

export interface DeviceIcon {
	mimetype?: string;
	width?: string;
	height?: string;
	depth?: string;
	url?: string;
}

export interface DeviceService {
	serviceType?: string;
	SCPDURL?: string;
	controlURL?: string;
	eventSubURL?: string;
}

export interface DeviceDescription {
	deviceType?: string;
	friendlyName?: string;
	manufacturer?: string;
	manufacturerURL?: string;
	modelName?: string;
	modelNumber?: string;
	modelDescription?: string;
	UDN?: string;
	icons: DeviceIcon[];
	services: Record<string, DeviceService>;
	/** The URL the description was read from. */
	location?: string;
}
